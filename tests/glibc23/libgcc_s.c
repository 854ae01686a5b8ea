/* The libgcc_s.so.1 of an old system, made from today's libgcc_eh.a for the
   tests: glibc 2.3's NPTL loads it to unwind a cancelled thread, and looks
   these four up by name. libgcc_eh.a's own are hidden, so the build renames
   them hidden_* and these pass each call on. */
#include <unwind.h>

void hidden_Unwind_Resume(struct _Unwind_Exception *exception);
_Unwind_Reason_Code hidden_Unwind_ForcedUnwind(struct _Unwind_Exception *exception, _Unwind_Stop_Fn stop,
					       void *argument);
_Unwind_Word hidden_Unwind_GetCFA(struct _Unwind_Context *context);
_Unwind_Reason_Code hidden_gcc_personality_v0(int version, _Unwind_Action actions,
					      _Unwind_Exception_Class kind,
					      struct _Unwind_Exception *exception,
					      struct _Unwind_Context *context);

void _Unwind_Resume(struct _Unwind_Exception *exception)
{
	hidden_Unwind_Resume(exception);
}

_Unwind_Reason_Code _Unwind_ForcedUnwind(struct _Unwind_Exception *exception, _Unwind_Stop_Fn stop,
					 void *argument)
{
	return hidden_Unwind_ForcedUnwind(exception, stop, argument);
}

_Unwind_Word _Unwind_GetCFA(struct _Unwind_Context *context)
{
	return hidden_Unwind_GetCFA(context);
}

_Unwind_Reason_Code __gcc_personality_v0(int version, _Unwind_Action actions, _Unwind_Exception_Class kind,
					 struct _Unwind_Exception *exception, struct _Unwind_Context *context)
{
	return hidden_gcc_personality_v0(version, actions, kind, exception, context);
}
