#include <koQt/export.h>
