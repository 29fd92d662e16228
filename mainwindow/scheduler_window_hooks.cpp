/*
 * Supplies the hook table that SchedulerWindowHooks() hands out, through a macro.
 */
#include "mainwindow/scheduler_window_hooks.h"

#include "foundation/hook_tables.h"

PL_HOOK_TABLE(TSchedulerWindowHooks, SchedulerWindowHooks)
