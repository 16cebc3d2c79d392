add_drk_sources(sequence.cpp render.cpp convert_frame.cpp decode_table_builder.cpp conversion_tables.cpp)
