# Shrinking the staging frame into smaller RGB outputs.
add_drk_sources(shrink.cpp)
