# cmake -DMAN=<man> -DPAGE=<page.1.gz> -P check_man.cmake: renders the page
# and fails on any warning man or groff gives about it.
execute_process(COMMAND ${MAN} --warnings -P cat -l ${PAGE} OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "${PAGE}: status ${rc}\n${err}")
endif()
