/* A stand-in for the newest C++ runtime a system with glibc 2.3 had:
 * Debian 4.0's libstdc++.so.6 and libgcc_s.so.1, of GCC 4.1.1. The loader
 * judges a library that needs newer ones by the versions they define
 * (system-libstdc++.map, system-libgcc_s.map) before it binds a symbol, so
 * one function a version is all they hold. */
#define VERSION_HOLDER(name) \
	int name(void) { return 0; }

VERSION_HOLDER(holds_GLIBCXX_3_4)
VERSION_HOLDER(holds_GLIBCXX_3_4_1)
VERSION_HOLDER(holds_GLIBCXX_3_4_2)
VERSION_HOLDER(holds_GLIBCXX_3_4_3)
VERSION_HOLDER(holds_GLIBCXX_3_4_4)
VERSION_HOLDER(holds_GLIBCXX_3_4_5)
VERSION_HOLDER(holds_GLIBCXX_3_4_6)
VERSION_HOLDER(holds_GLIBCXX_3_4_7)
VERSION_HOLDER(holds_GLIBCXX_3_4_8)
VERSION_HOLDER(holds_CXXABI_1_3)
VERSION_HOLDER(holds_CXXABI_1_3_1)

VERSION_HOLDER(holds_GCC_3_0)
VERSION_HOLDER(holds_GCC_3_3)
VERSION_HOLDER(holds_GCC_3_3_1)
VERSION_HOLDER(holds_GCC_3_4)
VERSION_HOLDER(holds_GCC_3_4_2)
VERSION_HOLDER(holds_GCC_4_0_0)
