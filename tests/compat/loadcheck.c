/* Usage: loadcheck LIBRARY [sqlite|sha256|nspr]
 * Loads LIBRARY with the system's i386 dynamic loader, binding every symbol
 * at once (RTLD_NOW), as a program that uses it would. Prints "loaded" or
 * the loader's complaint (exit 1), then, if asked, does real work through
 * it and prints the result: an SQL query, the SHA-256 of "abc" through the
 * soft token, a formatted string, the families fixture's calls. Last, "mapped PATH" for every shared
 * library the process holds, so a test can see which files did the work.
 * The libraries' functions are declared here as their ABI has them. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

static void *library;

static void *symbol(const char *name)
{
	void *address = dlsym(library, name);
	if (address == NULL) {
		printf("no symbol %s: %s\n", name, dlerror());
		fflush(stdout);
		_Exit(1);
	}
	return address;
}

static int print_row(void *unused, int columns, char **values, char **names)
{
	(void)unused;
	(void)names;
	for (int n = 0; n < columns; ++n)
		printf("%s%s", n ? "|" : "", values[n] ? values[n] : "NULL");
	printf("\n");
	return 0;
}

static int sql(void)
{
	int (*open)(const char *, void **) = symbol("sqlite3_open");
	int (*exec)(void *, const char *, int (*)(void *, int, char **, char **), void *, char **) =
		symbol("sqlite3_exec");
	int (*close)(void *) = symbol("sqlite3_close");
	void *db;
	if (open(":memory:", &db) != 0)
		return 1;
	const int status = exec(db,
				"create table t(x); insert into t values (6), (7);"
				"select group_concat(x * x), sum(x) from t;",
				print_row, NULL, NULL);
	close(db);
	return status != 0;
}

/* NSS's SECOidTag for SHA-256. */
enum { sec_oid_sha256 = 191 };

static int sha256(void)
{
	int (*init)(const char *) = symbol("NSS_NoDB_Init");
	int (*hash)(int, unsigned char *, const unsigned char *, int) = symbol("PK11_HashBuf");
	unsigned char digest[32];
	if (init(NULL) != 0 || hash(sec_oid_sha256, digest, (const unsigned char *)"abc", 3) != 0)
		return 1;
	for (int n = 0; n < 32; ++n)
		printf("%02x", digest[n]);
	printf("\n");
	return 0;
}

static int nspr(void)
{
	unsigned (*format)(char *, unsigned, const char *, ...) = symbol("PR_snprintf");
	char text[32];
	format(text, sizeof text, "%d %s", 42, "nspr");
	printf("%s\n", text);
	return 0;
}

static void print_mapped_libraries(void)
{
	FILE *maps = fopen("/proc/self/maps", "r");
	char line[4096], last[4096] = "";
	while (maps != NULL && fgets(line, sizeof line, maps) != NULL) {
		const char *path = strchr(line, '/');
		if (path == NULL || strstr(path, ".so") == NULL || strcmp(path, last) == 0)
			continue;
		snprintf(last, sizeof last, "%s", path);
		printf("mapped %s", path);
	}
	if (maps != NULL)
		fclose(maps);
}

/* The families fixture (tests/fixtures/families.c) on the current folder. */
static int families(void)
{
	const char *(*run)(const char *, size_t) = symbol("families_run");
	printf("%s\n", run(".", 4));
	return 0;
}

int main(int argc, char **argv)
{
	if (argc < 2 || argc > 3) {
		fprintf(stderr, "usage: loadcheck LIBRARY [sqlite|sha256|nspr|families]\n");
		return 2;
	}
	library = dlopen(argv[1], RTLD_NOW);
	if (library == NULL) {
		printf("%s\n", dlerror());
		return 1;
	}
	printf("loaded\n");
	int status = 0;
	if (argc == 3) {
		if (strcmp(argv[2], "sqlite") == 0)
			status = sql();
		else if (strcmp(argv[2], "sha256") == 0)
			status = sha256();
		else if (strcmp(argv[2], "nspr") == 0)
			status = nspr();
		else if (strcmp(argv[2], "families") == 0)
			status = families();
		else
			status = 2;
	}
	print_mapped_libraries();
	return status;
}
