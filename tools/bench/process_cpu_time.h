// CPU time the whole process has used so far, user and kernel together.
#pragma once

double ProcessCpuSeconds();
