# Lists every file Vite wrote in a Qt resource file, under the prefix /webclient.
file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
list(SORT files)
set(text "<RCC>\n  <qresource prefix=\"/webclient\">\n")
foreach(f IN LISTS files)
  string(APPEND text "    <file alias=\"${f}\">${DIST}/${f}</file>\n")
endforeach()
string(APPEND text "  </qresource>\n</RCC>\n")
file(WRITE ${QRC} "${text}")
