# Picture operations of the frame routine, the stretchers, and the fused UYVY decoder.
add_drk_sources(frame_ops.cpp stretch.cpp ../decode/decode_uyvy.cpp)
