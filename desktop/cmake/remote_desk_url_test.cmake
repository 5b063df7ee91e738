# Runs the remote desk URL check the way the configure step does, once per
# value, and fails unless every origin is accepted and every other value is
# rejected with the explanatory message.
#   cmake -DCHECK_SCRIPT=<path to remote_desk.cmake> -P remote_desk_url_test.cmake

set(accepted
  "https://desk.kelvra.ai"
  "https://desk.kelvra.ai:8443"
  "https://localhost"
  "https://10.0.0.7:1"
  "https://desk.kelvra.ai:65535")
set(rejected
  ""
  "desk.kelvra.ai"
  "http://desk.kelvra.ai"
  "https://"
  "https://desk.kelvra.ai/"
  "https://desk.kelvra.ai/app"
  "https://desk.kelvra.ai?x=1"
  "https://desk.kelvra.ai#top"
  "https://user@desk.kelvra.ai"
  "https://user:pw@desk.kelvra.ai"
  "https://desk.kelvra.ai:"
  "https://desk.kelvra.ai:443/"
  "https://desk.kelvra.ai:65536"
  "https://desk.kelvra.ai:123456"
  "https://.desk.kelvra.ai"
  "https://desk kelvra.ai"
  " https://desk.kelvra.ai"
  "https://desk.kelvra.ai\n")

set(failures "")
foreach(url IN LISTS accepted)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DKELVRA_REMOTE_DESK_URL=${url}" -P "${CHECK_SCRIPT}"
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(APPEND failures "accepted value was rejected: \"${url}\"\n${err}\n")
  endif()
endforeach()
foreach(url IN LISTS rejected)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DKELVRA_REMOTE_DESK_URL=${url}" -P "${CHECK_SCRIPT}"
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(rc EQUAL 0)
    string(APPEND failures "invalid value was accepted: \"${url}\"\n")
  elseif(NOT err MATCHES "KELVRA_REMOTE_DESK_URL must be an https origin")
    string(APPEND failures "rejection of \"${url}\" lacks the explanation:\n${err}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
