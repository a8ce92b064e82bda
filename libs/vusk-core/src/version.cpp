/*
 * Returns a fixed version number, 1.
 */
namespace vusk {
int core_version() { return 1; }
}
