# cmake -DOSSLSIGNCODE=<tool> -DCA_FILE=<root> -DFILE=<PE file> -DVENDOR=<organisation>
#       [-DTAMPER=<scratch copy>] -P verify_signed.cmake
#
# Passes when osslsigncode verifies FILE's Authenticode signature up to CA_FILE and the primary
# signer's organisation is VENDOR. With TAMPER, the file is copied there with one byte changed
# inside the signed part and the check runs on that copy instead (a test expects it to fail).
foreach(var OSSLSIGNCODE CA_FILE FILE VENDOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "verify_signed: ${var} not given")
  endif()
endforeach()

# One line a test can match, then the details.
macro(refuse reason details)
  message(STATUS "refused: ${reason}")
  message(FATAL_ERROR "${details}")
endmacro()

set(subject "${FILE}")
if(DEFINED TAMPER)
  # Byte 0x50 lies in the DOS stub's message text: signed, and read by nothing that would
  # refuse the file before its signature is checked. 0x01 is no character of that text.
  file(COPY_FILE "${FILE}" "${TAMPER}")
  execute_process(COMMAND printf "\\001" COMMAND dd of=${TAMPER} bs=1 seek=80 conv=notrunc
    RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    message(FATAL_ERROR "verify_signed: could not change ${TAMPER}")
  endif()
  set(subject "${TAMPER}")
endif()

execute_process(COMMAND "${OSSLSIGNCODE}" verify -CAfile "${CA_FILE}" -in "${subject}"
  OUTPUT_VARIABLE report ERROR_VARIABLE errors RESULT_VARIABLE failed)
if(failed)
  refuse("signature does not verify" "${subject}: osslsigncode does not verify it:\n${report}${errors}")
endif()
# The primary signer is the first "Subject:" after "Signer #0" in the signer's certificate part.
string(FIND "${report}" "Signer #0:" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${subject}: no signer in osslsigncode's report:\n${report}")
endif()
string(SUBSTRING "${report}" ${at} -1 signer)
if(NOT signer MATCHES "Subject: ([^\n]*)")
  message(FATAL_ERROR "${subject}: no signer subject in osslsigncode's report:\n${report}")
endif()
set(signerSubject "${CMAKE_MATCH_1}")
string(FIND "${signerSubject}" "/O=${VENDOR}/" found)
if(found EQUAL -1)
  refuse("another signer" "${subject}: signed by ${signerSubject}, not by ${VENDOR}")
endif()
message(STATUS "${subject}: verified, signed by ${VENDOR}")
