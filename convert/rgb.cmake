# YUV to RGB 16, 24 and 32: the tables, the converters, and the fused and vector decoders that
# share their pixel arithmetic (convert/rgb_pixel.h).
add_drk_sources(rgb_tables.cpp rgb.cpp ../decode/decode_rgb.cpp ../decode/decode_mmx.cpp)
