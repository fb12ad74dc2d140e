import type { Component } from 'vue';
import NoUpdates from './NoUpdates.vue';
import RestartRequired from './RestartRequired.vue';
import RestartInitiated from './RestartInitiated.vue';
import InstallUpdates from './InstallUpdates.vue';
import InstallStarted from './InstallStarted.vue';
import SomethingFailed from './SomethingFailed.vue';

// A Map, not an object: a name comes from the agent, and must not find what every
// object inherits (`constructor`, `__proto__`, `toString`).
const viewMap: ReadonlyMap<string, Component> = new Map<string, Component>([
  ['NoUpdates', NoUpdates],
  ['RestartRequired', RestartRequired],
  ['RestartInitiated', RestartInitiated],
  ['InstallUpdates', InstallUpdates],
  ['InstallStarted', InstallStarted],
  ['SomethingFailed', SomethingFailed],
]);

/** The view component for a view name; NoUpdates for any other name. */
export function viewFor(name: string): Component {
  return viewMap.get(name) ?? NoUpdates;
}
