# One whole update of the simulated unit with the command-line program: exit status 0, the
# completion text and the unit's own verdict that its flash verified.
# cmake -DPROGRAM=... [-DEMULATOR=...] -P simulated_update_check.cmake
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --simulate
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)
message("${out}${err}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "exit status ${status}, expected 0")
endif()
if(NOT out MATCHES "\nVersion update completed\\.\r?\n")
    message(FATAL_ERROR "no \"Version update completed.\" line")
endif()
if(NOT out MATCHES "flash: verified")
    message(FATAL_ERROR "the simulated unit did not report its flash verified")
endif()
