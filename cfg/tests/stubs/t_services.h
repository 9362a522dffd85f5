/* Test stand-in for the kernel's service header: only the types the
 * generated configuration uses. */
#ifndef T_SERVICES_H
#define T_SERVICES_H
typedef int ID;
typedef int ER;
typedef int INT;
typedef unsigned int ATR;
typedef unsigned short UH;
typedef void *VP;
typedef ER (*FP)();
#define NULL ((void *)0)
#define NADR ((VP)0)
#define TA_NULL 0u
#endif
