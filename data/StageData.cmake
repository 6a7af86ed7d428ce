# Copies the delivered databases into the program folder, but never over a file that is already
# there: the staged folder is used like a shop's, and its data must survive a rebuild.
foreach(_file IN LISTS FILES)
    if(NOT EXISTS "${DST}/${_file}")
        file(COPY "${SRC}/${_file}" DESTINATION "${DST}")
    endif()
endforeach()
