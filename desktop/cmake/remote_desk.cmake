# The remote desk: the hosted web application that the main window falls back
# to when the local server does not become healthy. Its origin is fixed at
# build time, so a wrong value must stop the configure step rather than ship a
# desktop that falls back to nowhere.
#
# Used two ways:
#   include(cmake/remote_desk.cmake) from desktop/CMakeLists.txt defines the
#     cache variable, checks it and writes the generated header;
#   cmake -DKELVRA_REMOTE_DESK_URL=... -P remote_desk.cmake only runs the check,
#     which is how the configure-time rejection itself is tested.

# An https origin and nothing else: host and optional port, no userinfo, no
# path (not even a trailing slash), no query and no fragment. The window
# navigates to exactly this text, and the log quotes it, so a stray path or
# credentials would end up in both.
set(KD_REMOTE_DESK_URL_REGEX
    "^https://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9][0-9]?[0-9]?[0-9]?[0-9]?)?$")

function(kd_check_remote_desk_url url)
  set(valid FALSE)
  if(url MATCHES "${KD_REMOTE_DESK_URL_REGEX}")
    set(valid TRUE)
    # The pattern bounds the port to five digits; a URL parser also wants it
    # to fit in 16 bits.
    if(CMAKE_MATCH_2 MATCHES "^:([0-9]+)$" AND CMAKE_MATCH_1 GREATER 65535)
      set(valid FALSE)
    endif()
  endif()
  if(NOT valid)
    message(FATAL_ERROR
      "KELVRA_REMOTE_DESK_URL must be an https origin without path, query or "
      "userinfo, such as \"https://desk.kelvra.ai\" or \"https://desk.example:8443\" "
      "(no trailing slash); got \"${url}\".")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  kd_check_remote_desk_url("${KELVRA_REMOTE_DESK_URL}")
  return()
endif()

set(KELVRA_REMOTE_DESK_URL "https://desk.kelvra.ai" CACHE STRING
    "Origin of the hosted KELVRA desk, used when the local server is not healthy")
kd_check_remote_desk_url("${KELVRA_REMOTE_DESK_URL}")

set(KD_REMOTE_DESK_GENERATED_DIR "${CMAKE_CURRENT_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/remote_desk_url.h.in"
               "${KD_REMOTE_DESK_GENERATED_DIR}/kelvra/remote_desk_url.h" @ONLY)
