/* Test stand-in: nothing the generated configuration needs. */
