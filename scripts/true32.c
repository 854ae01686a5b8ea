/* Builds only where the toolchain makes static 32-bit x86 programs. */
int main(void)
{
	return 0;
}
