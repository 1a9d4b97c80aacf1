# cmake -DOUTPUT=<file> -DIMAGES=<png;png;...> -P velk_md5_check_list.cmake
# Writes {"<file name>":"<md5>",...}, one member per image, in the order given.
set(members "")
foreach(image ${IMAGES})
    get_filename_component(name ${image} NAME)
    file(MD5 ${image} digest)
    list(APPEND members "\"${name}\":\"${digest}\"")
endforeach()
list(JOIN members "," joined)
file(WRITE ${OUTPUT} "{${joined}}\n")
