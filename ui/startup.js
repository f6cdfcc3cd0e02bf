// The page's start-up, in order, top to bottom. This is the one module that
// knows every part of the page; each step calls the set-up of the module that
// owns it. Nothing here runs at import: main.js calls startPage().

import { registerVersionDisplay } from './model/version.js';
import { initColorScale, drawLegend, exposeColorScale } from './model/color-scale.js';
import { exposeRecolor } from './scene/recolor.js';
import { initWorkspace, installWorkspaceGlobals } from './model/workspace.js';
import { resetDisplaySettings } from './model/display-settings.js';
import { initMappingDefaults, wireMappingCards, loadMappingSettings, exposeMapping } from './model/mapping.js';
import { initKilnList, exposeKilns, setKilnHooks } from './model/kilns.js';
import { exposeStatistics } from './model/statistics.js';
import { initSceneRegistries } from './scene/registries.js';
import { installRoundRectFallback } from './scene/labels.js';
import { initSceneRebuild, rebuildAfterMappingChange } from './scene/rebuild.js';
import { setSceneHooks } from './scene/scene-hooks.js';
import { wireAllLayersButton, wireLayerSectionButton, buildLayerButtons, openBarHeatmap } from './workspace/layer-buttons.js';
import { wireIsolateToggles } from './workspace/isolate-toggles.js';
import { initRenderer, initViewportSizing, setRendererHooks } from './view/renderer.js';
import { initOrbitControls, wireResetButton, orb, fitCameraIfDue } from './view/orbit.js';
import { initPicking, setPickHooks } from './view/picking.js';
import { hideValueLabelsUntilMove } from './view/value-labels.js';
import { startRenderLoop } from './view/render-loop.js';
import { wireCompassToggle, initOrientLabels, orientLabels } from './view/compass.js';
import { wireStackControls, addStackInDir } from './workspace/stack-placement.js';
import { initKeyboardShortcuts } from './workspace/keyboard.js';
import { initHeatmapPanel } from './heatmap/heat-panel.js';
import { wireReadingsInput, wireFormatHint, wireEmptyStateFileInput } from './import/load-readings.js';
import { wireColumnPicker } from './import/column-picker.js';
import { initBulkLoader, wireBulkLoaderControls } from './import/bulk-loader.js';
import { wireSmartAnalysis } from './analysis/smart-analysis.js';
import { wireFleetAnalysis } from './analysis/fleet-analysis.js';
import { exposeAnalysisState, dropStaleAnalysisFlags, smartFlagOf } from './analysis/analysis-state.js';
import { wireExportButtons } from './projects/exports.js';
import { wireProjectButtons } from './projects/project-file.js';
import { wireNewWorkspaceButton, wireNewWorkspaceConfirm, exposeNewWorkspace } from './projects/new-workspace.js';
import { exposeProjectRestore } from './projects/project-restore.js';
import { wireLayerReportButtons } from './reports/layer-report.js';
import { wireAnalysisReport } from './reports/analysis-report.js';
import { wireFleetReport } from './reports/fleet-report.js';
import { initReportSaveWindow } from './reports/report-save.js';
import { wireTermsViewer, runTermsGate } from './firstrun/terms.js';
import { initSetupWizard } from './firstrun/setup-wizard.js';
import { initOnboardingBanner } from './firstrun/onboarding-banner.js';
import { wireSettingsControls, wireFloorAndInvertToggles } from './workspace/settings-controls.js';
import { wireSettingsWindow } from './workspace/settings-window.js';
import { initStackListOps, renderStackManagerSidebar, exposeStackList, setActiveStack } from './workspace/stack-list.js';
import { renderKilnTabs, exposeKilnTabs } from './workspace/kiln-tabs.js';
import { applyRestoredKiln } from './workspace/kiln-restore.js';
import { updateStackInfo, exposeStatusFooter } from './workspace/status-footer.js';
import { wireEmptyStateControls, updateEmptyState, exposeEmptyState } from './workspace/empty-state.js';
import { wireTitleBar } from './workspace/title-bar.js';
import { installLinkHandler } from './workspace/links.js';
import { installLeaveGuard } from './workspace/leave-guard.js';
import { showAppToast, exposeToast } from './workspace/toast.js';
import { exposeHostBridge } from './projects/host-bridge.js';
import { exposeSaveFeedback } from './projects/save-feedback.js';
import { exposeDownloads } from './projects/downloads.js';

// Without WebGL the 3D view cannot exist, but loading, statistics, heatmaps
// and reports still can: say so and carry on wiring the rest of the page.
let renderer3dFailed = false;

function startRendererSafely() {
  try {
    initRenderer();
  } catch (err) {
    renderer3dFailed = true;
    console.error('3D renderer could not be created:', err && err.message ? err.message : err);
    const note = document.getElementById('emptyStateGpuNote');
    if (note) note.hidden = false;
    showAppToast('The 3D view could not start: WebGL is unavailable on this computer.', true);
  }
}

export function is3dAvailable() {
  return !renderer3dFailed;
}

// First window-load handler: the kiln list, then what the late markup needs.
function onWindowLoad() {
  initKilnList();
  renderKilnTabs();
  wireTermsViewer();
  wireColumnPicker();
  wireNewWorkspaceConfirm();
  initSetupWizard();
}

// What the lower floors (the model, the scene, the view) read from, or ask
// of, the floors above them.
function wireHooks() {
  setKilnHooks({
    readCamera: () => orb,
    readOrientLabels: () => orientLabels,
    restored: applyRestoredKiln,
    tabsChanged: renderKilnTabs,
    refused: (text) => showAppToast(text, 'warn'),
  });
  setSceneHooks({
    beforeBuild: () => {
      dropStaleAnalysisFlags();
      hideValueLabelsUntilMove();
    },
    built: () => {
      updateStackInfo();
      fitCameraIfDue();
    },
    cellFlag: smartFlagOf,
  });
  setRendererHooks({
    contextLost: (text) => showAppToast(text, true),
  });
  setPickHooks({
    addStackOnSide: addStackInDir,
    activateStack: setActiveStack,
    barsToggled: buildLayerButtons,
    openBar: openBarHeatmap,
  });
}

// Page-wide names of the model and the workspace panels.
function exposePageNames() {
  installWorkspaceGlobals(window);
  exposeColorScale(window);
  exposeRecolor(window);
  exposeMapping(window);
  exposeStatistics(window);
  exposeKilns(window);
  exposeToast(window);
  exposeStatusFooter(window);
  exposeEmptyState(window);
  exposeStackList(window);
  exposeKilnTabs(window);
  exposeAnalysisState(window);
  exposeHostBridge(window);
  exposeSaveFeedback(window);
  exposeDownloads(window);
  exposeProjectRestore(window);
  exposeNewWorkspace(window);
}

export function startPage() {
  exposePageNames();
  wireHooks();

  registerVersionDisplay();
  initColorScale();
  initWorkspace();
  resetDisplaySettings();
  initSceneRegistries();
  initMappingDefaults();
  installRoundRectFallback();
  startRendererSafely();
  initOrbitControls();
  initPicking();
  wireResetButton();
  wireAllLayersButton();
  initViewportSizing();
  initSceneRebuild();
  wireLayerSectionButton();
  wireReadingsInput();
  wireSettingsControls();
  wireExportButtons();
  wireMappingCards(rebuildAfterMappingChange);
  loadMappingSettings();
  startRenderLoop();
  wireCompassToggle();
  wireIsolateToggles();
  initOrientLabels();
  initHeatmapPanel();
  wireLayerReportButtons();
  initStackListOps();
  wireStackControls();
  wireFloorAndInvertToggles();
  initKeyboardShortcuts();
  initBulkLoader();
  wireNewWorkspaceButton();
  wireProjectButtons();
  wireSettingsWindow();
  wireFormatHint();
  wireSmartAnalysis();
  wireAnalysisReport();
  wireFleetAnalysis();
  wireFleetReport();
  window.addEventListener('load', onWindowLoad);
  initReportSaveWindow();
  wireEmptyStateControls();
  wireEmptyStateFileInput();
  wireBulkLoaderControls();
  document.addEventListener('DOMContentLoaded', wireTitleBar);
  window.addEventListener('load', runTermsGate);
  drawLegend();
  buildLayerButtons();
  updateStackInfo();
  renderStackManagerSidebar();
  initOnboardingBanner();
  installLinkHandler();
  installLeaveGuard();
  updateEmptyState();
}
