// Stub without state or side effects; it just returns 0.
int model() { return 0; }
