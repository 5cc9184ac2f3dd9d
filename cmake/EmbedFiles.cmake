# Build-time packing of files into the programs:
#
#   velmora_pack_folder(<archive.zip> <folder>)      zip of a folder, rebuilt when a file changes
#   velmora_embed_file(<out.cpp> <file> <namespace> <name>)
#                                                    a C++ array of the file's bytes
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(velmora_pack_folder archive folder)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${folder}/*")
  add_custom_command(
    OUTPUT ${archive}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/pack_archive.py ${folder} ${archive}
    DEPENDS ${inputs} ${PROJECT_SOURCE_DIR}/cmake/pack_archive.py
    COMMENT "Packing ${folder}"
    VERBATIM)
endfunction()

function(velmora_embed_file output file namespace name)
  add_custom_command(
    OUTPUT ${output}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.py ${file} ${output} ${namespace} ${name}
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.py
    COMMENT "Embedding ${file}"
    VERBATIM)
endfunction()
