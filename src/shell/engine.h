#pragma once
// The engine's headers that the window code uses, in one place.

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
