# Writes the licences of the npm packages bundled into the client as licenses.txt beside the
# built files: the page ships their code, so it ships their notices too.
set(text "Third-party software in this browser client\n")
foreach(package IN ITEMS preact tabulator-tables)
  file(READ ${SOURCE}/node_modules/${package}/package.json manifest)
  string(JSON version GET "${manifest}" version)
  string(JSON licence GET "${manifest}" license)
  file(READ ${SOURCE}/node_modules/${package}/LICENSE notice)
  string(APPEND text "\n==== ${package} ${version} (${licence}) ====\n\n${notice}")
endforeach()
file(WRITE ${DIST}/licenses.txt "${text}")
