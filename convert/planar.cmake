# YUV to planar converters.
add_drk_sources(planar.cpp)
