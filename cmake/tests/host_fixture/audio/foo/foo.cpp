// Takes no arguments, does no work and simply returns 0.
int DriverEntry() { return 0; }
