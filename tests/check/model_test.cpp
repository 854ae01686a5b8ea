// The check's model of the old loaders: its tables in the order the
// look-ups need, and the builds named as the report names them.
#include "glibc_model.h"

#include <gtest/gtest.h>

namespace {

// The bit of the build of RELEASE with THREADS.
BuildSet build(const char *release, Threads threads)
{
	for (unsigned n = 0; n < std::size(glibc_builds); ++n)
		if (release_of(glibc_builds[n].release) == release_of(release) &&
		    glibc_builds[n].threads == threads)
			return 1u << n;
	ADD_FAILURE() << "no build of " << release;
	return 0;
}

TEST(GlibcModel, TablesAreInTheOrderTheLookUpsSearch)
{
	EXPECT_TRUE(tables_sorted());
}

TEST(GlibcModel, LooksUpWhatTheBuildsDefine)
{
	const BuildSet linuxthreads = build("2.3.4", Threads::linuxthreads_tls) |
				      build("2.3.6", Threads::linuxthreads_tls) |
				      build("2.3.6", Threads::linuxthreads);
	// LinuxThreads' libpthread froze at GLIBC_2.3.2.
	EXPECT_EQ(defining_version("libpthread.so.0", "GLIBC_2.3.3") & linuxthreads, 0u);
	EXPECT_NE(defining_version("libpthread.so.0", "GLIBC_2.3.2") & linuxthreads, 0u);
	// 2.3.2's loader had __libc_stack_end at GLIBC_PRIVATE alone.
	EXPECT_EQ(defining_symbol("ld-linux.so.2", "GLIBC_2.1", "__libc_stack_end") &
			  build("2.3.2", Threads::nptl),
		  0u);
	EXPECT_EQ(defining_symbol("libc.so.6", "GLIBC_2.3", "sys_errlist"), every_build);
	EXPECT_EQ(defining_symbol("libc.so.6", "GLIBC_2.3", "no_such_symbol"), 0u);
	EXPECT_EQ(defining_version("libfoo.so", "GLIBC_2.0"), 0u);
}

TEST(GlibcModel, NamesBuildsAsTheReportDoes)
{
	const struct {
		BuildSet builds;
		const char *text;
	} cases[] = {
		{build("2.3.2", Threads::nptl), "glibc 2.3.2 with NPTL"},
		{build("2.3.4", Threads::linuxthreads_tls) | build("2.3.6", Threads::linuxthreads_tls) |
			 build("2.3.6", Threads::linuxthreads),
		 "glibc 2.3.4 and 2.3.6 with LinuxThreads"},
		{build("2.3.4", Threads::linuxthreads_tls) | build("2.3.6", Threads::linuxthreads_tls),
		 "glibc 2.3.4 and 2.3.6 with LinuxThreads built with TLS"},
		{build("2.3.2", Threads::nptl) | build("2.3.6", Threads::linuxthreads),
		 "glibc 2.3.2 with NPTL and on glibc 2.3.6 with LinuxThreads without TLS"},
		{build("2.3.4", Threads::nptl) | build("2.3.6", Threads::nptl) | build("2.4", Threads::nptl),
		 "glibc 2.3.4, 2.3.6 and 2.4 with NPTL"},
	};
	for (const auto &one : cases)
		EXPECT_EQ(builds_text(one.builds), one.text);
}

} // namespace
