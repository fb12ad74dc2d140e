import type { Component } from 'vue';
import NoUpdates from './NoUpdates.vue';
import RestartRequired from './RestartRequired.vue';
import RestartInitiated from './RestartInitiated.vue';
import InstallUpdates from './InstallUpdates.vue';
import InstallStarted from './InstallStarted.vue';
import SomethingFailed from './SomethingFailed.vue';

export const viewMap: Record<string, Component> = {
  NoUpdates,
  RestartRequired,
  RestartInitiated,
  InstallUpdates,
  InstallStarted,
  SomethingFailed,
};
