# The scripted-session core's sources, for every build that compiles it: the native library here,
# the browser build (host/web) and the fuzzers (fuzz/). Paths are relative to the repository.
set(LYSTRAN_SESSION_SOURCES
  host/session/scripted_session.cpp host/session/key_script.cpp host/session/key_names.cpp
  host/session/json_text.cpp host/session/page_readout.cpp
  # the pieces of host/common the session stands on
  host/common/scancodes.cpp host/common/terminal_echo.cpp host/common/key_source.cpp)
