/* A function chosen at load time (an IFUNC): the library's ELF header then
 * names the GNU OS ABI, and a pointer to it needs R_386_IRELATIVE. */
static int plain(void)
{
	return 1;
}

static int (*choose(void))(void)
{
	return plain;
}

static int chosen(void) __attribute__((ifunc("choose")));

int (*chosen_pointer)(void) = chosen;
