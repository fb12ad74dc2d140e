add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
                    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
                    -Wimplicit-fallthrough)
if(CORVANE_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()
# GCC's "undefined" leaves out float-cast-overflow: a page's 1e300 read as an
# integer would go unseen.
if(CORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()
