# The extended decompression sequence and the blocks both sequences begin with.
add_drk_sources(extended.cpp sequence_blocks.cpp)
