# Writes the help sources (UTF-8) into OUT in the form the CHM viewers read:
#  - GBK, the code page of the file's language (Chinese, PRC), with charset=gbk in every page,
#    so that the contents tree and the pages decode alike;
#  - a blank after each Chinese comma, full stop and the like, because the viewer breaks lines
#    only at blanks and would run a Chinese paragraph off the right edge.
# cmake -DSRC=<folder> -DOUT=<folder> -DICONV=<iconv> -P PrepareHelp.cmake
file(GLOB _sources RELATIVE ${SRC} ${SRC}/*.html ${SRC}/*.hhc ${SRC}/*.hhp)
file(MAKE_DIRECTORY ${OUT})
foreach(_name IN LISTS _sources)
    file(READ ${SRC}/${_name} _text)
    string(REPLACE "charset=utf-8" "charset=gbk" _text "${_text}")
    if(_name MATCHES "\\.html$")
        # Only in running text: never inside a tag or right before one.
        string(REGEX REPLACE "(，|。|；|：|！|？|、)([^ <\n])" "\\1 \\2" _text "${_text}")
        string(REPLACE "”“" "” “" _text "${_text}")
    endif()
    file(WRITE ${OUT}/${_name}.utf8 "${_text}")
    execute_process(COMMAND ${ICONV} -f UTF-8 -t GBK ${OUT}/${_name}.utf8
        OUTPUT_FILE ${OUT}/${_name} RESULT_VARIABLE _rc ERROR_VARIABLE _err)
    file(REMOVE ${OUT}/${_name}.utf8)
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "${_name} holds a character GBK has not: ${_err}")
    endif()
endforeach()
