// Usage: fixture LIBRARY DIR
// Writes what the old-kernel guest checks against, from a real i386 LIBRARY:
// DIR/in holds eight distinct libraries (the real one with a different tail
// of machine-code-like bytes each, so every one has replacements of both
// kinds) and an old output longer than its new one; DIR/expect holds the
// outputs and reports that the byte-by-byte reference makes of them.
#include "../tool/expected_report.h"
#include "../tool/reference.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void write(const fs::path &path, const std::string &bytes)
{
	std::ofstream out(path, std::ios::binary);
	out << bytes;
	if (!out)
		throw std::runtime_error("cannot write " + path.string());
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3) {
		fprintf(stderr, "usage: fixture LIBRARY DIR\n");
		return 2;
	}
	std::ifstream in(argv[1], std::ios::binary);
	const std::string library((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	if (library.empty()) {
		fprintf(stderr, "fixture: cannot read %s\n", argv[1]);
		return 1;
	}
	const fs::path dir = argv[2];
	fs::create_directories(dir / "in");
	fs::create_directories(dir / "expect");

	std::string report;
	std::string first_report;
	for (size_t n = 0; n < library_names.size(); ++n) {
		// libxul.so is the large one, as in the real set.
		const size_t tail = library_names[n] == "libxul.so" ? 3000000 : 20000 + 7919 * n;
		const std::string input = library + busy_image(static_cast<unsigned>(n + 1), tail);
		const Rewrite r = reference_rewrite(input);
		const std::string lines =
			report_for(library_names[n], input.size(), r.magic_offsets, r.id_offsets);
		report += lines;
		if (n == 0)
			first_report = lines;
		write(dir / "in" / library_names[n], input);
		write(dir / "expect" / ("patched." + library_names[n]), r.image);
		if (library_names[n] == "libnss3.so")
			write(dir / "in" / "old.patched.libnss3.so", std::string(2 * input.size() + 1, 'S'));
	}
	write(dir / "expect" / "report", report);
	// The names in the order the tool walks them, for the guest's runs.
	std::string names;
	for (const std::string &name : library_names)
		names += (names.empty() ? "" : " ") + name;
	write(dir / "names", names + "\n");
	write(dir / "expect" / "report-1", first_report);
	// libxul.so replaced by a sparse file too large to open, or to hold.
	const std::string opening = report_opening + "reading libxul.so\n";
	write(dir / "expect" / "report-2g", first_report + opening);
	write(dir / "expect" / "report-1g", first_report + opening + "libxul.so size: 1073741824\n");
	return 0;
}
