// Helpers of the library's own allocations.
#pragma once

// Sets the last error to ERROR_NOT_ENOUGH_MEMORY, reports "内存空间不足" and throws the category.
[[noreturn]] void ReportOutOfMemory();
