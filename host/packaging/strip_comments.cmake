# Run by cpack in its staging folder, after the install stripped the
# program: the compiler's .comment and .note sections go too, as Debian's
# own packages have them removed (dh_strip).
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(program ${programs})
  execute_process(COMMAND objcopy --remove-section=.comment --remove-section=.note "${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
