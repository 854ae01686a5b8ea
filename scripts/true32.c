/* Runs only where the machine can start 32-bit x86 programs itself. */
int main(void)
{
	return 0;
}
