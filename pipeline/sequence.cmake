add_drk_sources(sequence.cpp render.cpp decode_table_builder.cpp conversion_tables.cpp)
