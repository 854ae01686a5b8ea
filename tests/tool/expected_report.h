// What the tool must print and name, from the build's own table of
// libraries, its version and the version words.
#ifndef VERNUDGE_EXPECTED_REPORT_H
#define VERNUDGE_EXPECTED_REPORT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "version_names.h"

// The libraries the build's table names, in the order the tool walks them.
#include "library_table.h"
inline const std::vector<std::string> library_names = [] {
	std::vector<std::string> names;
	for (const LibraryFiles &files : library_table)
		names.push_back(files.readfile);
	return names;
}();

// The report's first line.
inline const std::string report_opening = "vernudge " VERNUDGE_VERSION "\n";

// The report the tool prints for one library.
inline std::string report_for(const std::string &name, size_t size, const std::vector<uint32_t> &magic,
			      const std::vector<uint32_t> &ids)
{
	char line[96];
	snprintf(line, sizeof line, "replacing magic code 0x%08x with 0x%08x\n", magic2_4, magic2_3);
	std::string out = report_opening + "reading " + name + "\n" + name +
			  " size: " + std::to_string(size) + "\n" + line;
	for (uint32_t at : magic) {
		snprintf(line, sizeof line, "replaced at 0x%08x\n", at);
		out += line;
	}
	out += std::string("replacing id string \"") + glibc2_4 + "\" with \"" + glibc2_3 + "\"\n";
	for (uint32_t at : ids) {
		snprintf(line, sizeof line, "replaced at 0x%08x\n", at);
		out += line;
	}
	return out + "writing patched." + name + "\n";
}

#endif
