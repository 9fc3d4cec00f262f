/*
 * The size budget of the shipped (i686) setup without its payload resource, its stub: read by
 * the size tests (under Wine and on the build host) and by the build's size report.
 */
#ifndef ARBOLIX_SETUP_BUDGET_H
#define ARBOLIX_SETUP_BUDGET_H

#define SETUP_STUB_BUDGET 45056u

#endif
