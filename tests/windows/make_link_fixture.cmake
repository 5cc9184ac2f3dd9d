# Makes FOLDER/tree/link, a symbolic link to FOLDER/outside, which holds
# keep.txt; and FOLDER/recovery/Recovery/WindowsRE holding Winre.wim and
# "back", a symbolic link up to FOLDER/recovery/Recovery (a loop). Run on the
# host before the file-tree and disk tests: Wine shows a host link as a
# folder reparse point, but cannot make one itself.
if(NOT FOLDER)
  message(FATAL_ERROR "FOLDER not given")
endif()
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}/outside" "${FOLDER}/tree")
file(WRITE "${FOLDER}/outside/keep.txt" "not part of the tree")
file(WRITE "${FOLDER}/tree/own.txt" "part of the tree")
file(CREATE_LINK "../outside" "${FOLDER}/tree/link" SYMBOLIC)
file(MAKE_DIRECTORY "${FOLDER}/recovery/Recovery/WindowsRE")
file(WRITE "${FOLDER}/recovery/Recovery/WindowsRE/Winre.wim" "wim")
file(CREATE_LINK ".." "${FOLDER}/recovery/Recovery/WindowsRE/back" SYMBOLIC)
