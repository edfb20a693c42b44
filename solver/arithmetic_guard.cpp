// The solver's bits rest on every operation on doubles rounding once, to
// double, in the order the source writes it. This file holds no code: it
// stops a build of the solver library whose options would break that.
//
// x87 arithmetic (32-bit x86 without SSE2) keeps intermediates in 80 bits
// and rounds twice; CMakeLists.txt gives 32-bit x86 -msse2 -mfpmath=sse.
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0 && __FLT_EVAL_METHOD__ != 1
#error "doubles are evaluated in a wider format (x87?): build with -msse2 -mfpmath=sse"
#endif
#if (defined(__i386__) || defined(__x86_64__)) && !defined(__SSE2_MATH__)
#error "on x86 the doubles must be computed in SSE2: build with -msse2 -mfpmath=sse"
#endif

// The fast-math family reorders, contracts and flushes to zero.
#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "the solver must not be built with -ffast-math or any of its parts"
#endif
