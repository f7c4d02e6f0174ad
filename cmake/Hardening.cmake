# The hardening a Debian package is expected to carry, in the optimised builds: buffer-overflow
# checks on the C library's string and memory calls (these need optimisation), stack protection,
# and a relocation table made read-only once the loader has resolved every symbol at start.
# The sanitizer and fuzz builds check more than this, and the fortified calls would hide from their
# interceptors, so they go without.
#
# ZELVO_HARDENED is a generator expression that is 1 in the builds that carry it (the package test
# holds them to it).
set(ZELVO_HARDENED 0)
if(ZELVO_SANITIZE OR ZELVO_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()
set(_optimised "$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>")
set(ZELVO_HARDENED "${_optimised}")
# -U first: some compilers define _FORTIFY_SOURCE themselves, and a redefinition would warn.
add_compile_options("$<${_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong>")
add_link_options("$<${_optimised}:LINKER:-z,relro,-z,now>")
