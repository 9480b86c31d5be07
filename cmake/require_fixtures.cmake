# Fails unless the fixture folder DIR holds complete fixtures (their stamp), for a build that
# reads another build's fixtures and cannot make them itself.
if(NOT EXISTS "${DIR}/.stamp")
  message(FATAL_ERROR "No complete fixtures in ${DIR}: build the qv_fixtures target of the build that owns them "
                      "(bash tools/build.sh qv_fixtures for build/).")
endif()
