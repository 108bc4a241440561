// SPDX-License-Identifier: GPL-2.0-or-later
// What the browser figures share: the CPU a process tree has used, read from /proc.
import { readdirSync, readFileSync } from 'node:fs';

const kTicksPerSecond = 100;  // USER_HZ on Linux

// CPU seconds used by each of `root` and its descendants, by process id.
export function cpuSeconds(root) {
  const parent = new Map();
  const used = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(name), Number(fields[1]));
      used.set(Number(name), (Number(fields[11]) + Number(fields[12])) / kTicksPerSecond);
    } catch {
      // the process ended while the list was read
    }
  }
  const ours = new Map();
  for (const [pid, seconds] of used) {
    for (let p = pid; p > 1; p = parent.get(p) ?? 0) {
      if (p === root) {
        ours.set(pid, seconds);
        break;
      }
    }
  }
  return ours;
}
