# Copies data/ beside the built programs; a checkout without data files copies nothing.
if(EXISTS "${SRC}")
  file(COPY "${SRC}/" DESTINATION "${DST}")
endif()
