# The links that the checks by name are tested on, made on the build host: Wine's
# CreateSymbolicLinkA reports success and makes none. Run as
#   cmake -DFOLDER=<folder> -P links.cmake
# FOLDER/real holds a file and a folder; FOLDER/folderlink leads to real. (Wine shows a link
# to a folder as a reparse point, but a link to a file as the file, so there is none.)
if(NOT FOLDER)
  message(FATAL_ERROR "links.cmake: give -DFOLDER=<folder>")
endif()
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER}/real/sub)
file(WRITE ${FOLDER}/real/file.txt "file")
file(CREATE_LINK real ${FOLDER}/folderlink SYMBOLIC)
