# Writes OUTPUT = SCRIPT followed by PAYLOAD (the script finds the payload after its marker line).
file(READ ${SCRIPT} script)
file(WRITE ${OUTPUT} "${script}")
execute_process(COMMAND sh -c "cat \"$1\" >> \"$2\"" sh ${PAYLOAD} ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot append ${PAYLOAD}")
endif()
file(CHMOD ${OUTPUT} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
