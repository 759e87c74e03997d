#pragma once
// The task engine's headers for window code. Qt defines the keyword emit as an empty macro,
// and the message routine has a member of that name: the engine is read with the macro lifted.

#pragma push_macro("emit")
#undef emit
#include "data/connection.h"
#include "data/side_view.h"
#include "migration/engine_services.h"
#include "task/messages.h"
#include "task/output_log.h"
#include "task/scheduler.h"
#include "task/scheduler_observer.h"
#include "task/scheduler_state.h"
#include "task/task.h"
#include "task/task_queue.h"
#include "task/user_prompt.h"
#include "task/worker_services.h"
#pragma pop_macro("emit")
