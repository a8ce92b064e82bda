/*
 * Reports the page format's version number, fixed at 1.
 */
namespace vusk::format {
int format_version() { return 1; }
}
